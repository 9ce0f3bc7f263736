#pragma once

#include <QString>

// One account of the server's user list.
struct TUserInfo
{
    QString UserName;
    QString FirstName;
    QString MiddleName;
    QString LastName;
    int GroupID = 0;
    int UserID = 0;

    friend bool operator==(const TUserInfo &, const TUserInfo &) = default;
};
